// Included at the top of every LPC file the driver compiles (the
// configuration's "global include file").
#ifndef GLOBALS_H
#define GLOBALS_H

#define MASTER_OB "/secure/master"
#define SIMUL_EFUN_OB "/secure/simul_efun"
#define LOGIN_OB "/secure/login"
#define PLAYER_OB "/std/player"
#define VOID_ROOM "/std/void"
#define START_ROOM "/world/green"

// Where players are saved, one file per name.
#define PLAYER_SAVE_DIR "/data/players/"
// Scratch files of the admins' eval command.
#define EVAL_DIR "/tmp/"

// Characters with these names get the builder commands.  The first login
// under such a name chooses its password, so claim it before opening the
// world to others.
#define ADMINS ({ "admin" })

#endif
