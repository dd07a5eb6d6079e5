#!/usr/bin/env python3
"""Shadows: calls redirected, chains, the master's valid_shadow, the refusals
and removing a shadow."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("shadows")
