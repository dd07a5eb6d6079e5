/* Builds one string and one array of lines from text blocks, each closed by its own marker. */
string s = @END
line one
  line "two" \ back
END;
string *a = @@LIST
one
two
LIST;
