/* Uses only the efun:: form, so compiling it depends on that override being permitted. */
string real() { return efun::capitalize("x"); }
