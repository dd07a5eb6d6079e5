// Included at the top of every LPC file the driver compiles (the
// configuration's "global include file").
#ifndef GLOBALS_H
#define GLOBALS_H

#define MASTER_OB "/secure/master"
#define SIMUL_EFUN_OB "/secure/simul_efun"

#endif
