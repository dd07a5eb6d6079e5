#!/usr/bin/env python3
"""Call-outs: handles, finding and removing them by handle (from any object)
and by name (only one's own), call_out_info, and with the main loop running:
delays of 0 and below, same-second ordering, function pointers with bound
arguments, destructed objects and arguments, and the call-outs of seconds
that a busy call-out kept the loop from, run afterwards in due order; a
name beginning with "#" fails when it comes due."""

import lpc_runner


LOG_LINES = ["error: *Illegal function name"]

if __name__ == "__main__":
    lpc_runner.main("call_out", log_lines=LOG_LINES)
