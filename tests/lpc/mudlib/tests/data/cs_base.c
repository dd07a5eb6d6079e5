// The bottom of a call made through an inherit: what call_stack() reports.
mixed *where() { return ({ call_stack(0)[0..3], call_stack(2)[0..3], call_stack(3)[0..2] }); }
mixed *base_call() { return where(); }
