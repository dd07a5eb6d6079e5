/* Inherits its own path, so loading it first requires itself to be loaded. */
inherit "/tests/data/self";
