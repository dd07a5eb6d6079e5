#!/usr/bin/env python3
"""Array literals that the compiler folds: sizeof of a literal and a literal
indexed by a constant, with calls and spreads among the elements."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("literals")
