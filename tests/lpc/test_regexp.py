#!/usr/bin/env python3
"""Regular expressions as LPC code sees them: the dialect through regexp()
on strings, every compile error, regexp() on arrays with its flags,
reg_assoc, sscanf's patterns, and a pattern too costly to match."""

import lpc_runner

if __name__ == "__main__":
    lpc_runner.main("regexp")
