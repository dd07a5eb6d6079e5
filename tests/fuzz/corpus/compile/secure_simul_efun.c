// The simul_efun object of the demo world: functions every LPC file may call
// as if they were efuns.  Empty for now.
