// Start-up's calls into modules that are not part of the driver yet.  Each
// declaration here is the entry point (or a small bundle of entry points) that
// a later module provides; until it does, the stand-in in pending.cc does
// nothing that could be mistaken for the real work: the table set-ups are
// empty.  Whoever lands the real module moves
// its call site over and deletes the stand-in here.
#pragma once

// Start-up step: copies of configuration limits kept by the object and swap
// modules (clean-up and swap times).
void pending_copy_config_limits();
