#!/usr/bin/env python3
"""Mappings built and read by indexing: the order of int keys through growth
and deletion, foreach over a mapping changed by its body, number keys."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("mappings")
