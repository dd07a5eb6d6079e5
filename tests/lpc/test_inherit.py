#!/usr/bin/env python3
"""An object three inheritance levels deep, with :: calls and variables at
each level, after loading, cloning, reload_object and reloading its base."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("inherit")
