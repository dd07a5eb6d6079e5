#!/usr/bin/env python3
"""Array literals that the compiler folds: sizeof of a literal and a literal
indexed by a constant, with calls and spreads among the elements."""

import lpc_runner

CASES = [
    "sizeof_with_call_keeps_locals", "sizeof_runs_every_element", "sizeof_counts_spreads",
    "index_past_spreads", "empty_spread",
]

if __name__ == "__main__":
    lpc_runner.main("literals", CASES)
