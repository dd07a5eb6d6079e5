// Inherited by inherit.c under a name that is also a type keyword.
string describe_object() { return "object"; }
