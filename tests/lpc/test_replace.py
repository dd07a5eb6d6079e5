#!/usr/bin/env python3
"""Program replacement: the request's checks and messages, the rest of the
calling code running on, and the switch at the next main-loop pass with
inherits one and two levels deep, a repeated request, a shadow and an
object destructed before the pass."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("replace")
