// Inherits the inspection base privately: its variables carry the
// inherit's modifier.
private inherit "/tests/data/inspect_base";
