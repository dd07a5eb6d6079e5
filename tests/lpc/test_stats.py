#!/usr/bin/env python3
"""Driver statistics: mud_status in both forms, memory_info and
memory_summary over values of known size, the object dump and its errors,
rusage, debug_info in its three forms, malloc_status, lpc_info and
reclaim_objects."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("stats")
