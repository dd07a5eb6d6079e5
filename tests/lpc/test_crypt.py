#!/usr/bin/env python3
"""crypt and oldcrypt: the strong method for salts crypt makes, stored
hashes of every method verifying, and the old two-character salt."""

import lpc_runner

CASES = [
    "made_salt_is_strong", "stored_hashes_verify", "oldcrypt_table", "short_salt_is_made",
    "argument_types",
]

if __name__ == "__main__":
    lpc_runner.main("crypt", CASES)
