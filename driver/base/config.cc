// The settings tables, empty until the configuration is read.
#include "base/config.h"

// Holds the settings tables that other modules read. A slot added to NUM_CONFIG_STRS needs its own
// "" here, since an omitted initializer leaves a null pointer.
const char *config_str[NUM_CONFIG_STRS] = {"", "", "", "", "", "", "", "", "", "", "", "", "", ""};
int config_int[NUM_CONFIG_INTS];
int config_max_pending_output;
// Likewise, an omitted entry would get descriptor 0, not -1.
port_def external_port[NUM_EXTERNAL_PORTS] = {{PORT_UNUSED, 0, -1},
                                              {PORT_UNUSED, 0, -1},
                                              {PORT_UNUSED, 0, -1},
                                              {PORT_UNUSED, 0, -1},
                                              {PORT_UNUSED, 0, -1}};
int comp_flag;
const char *default_fail_message = "What?\n";
