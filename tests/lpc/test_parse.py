#!/usr/bin/env python3
"""parse_command: placeholders, numbers and ordinals, "all", plurals,
adjectives, prepositions, alternatives, failures, the master's names and the
environment argument."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("parse")
