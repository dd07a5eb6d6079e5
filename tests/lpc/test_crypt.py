#!/usr/bin/env python3
"""crypt and oldcrypt: the strong method for salts crypt makes, stored
hashes of every method verifying, and the old two-character salt."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("crypt")
