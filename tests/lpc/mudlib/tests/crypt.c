// Password hashing.  crypt without a usable salt makes a hash of the
// library's strongest method, which depends on the whole password; a stored
// hash given as the salt verifies, whatever method made it; oldcrypt keeps
// the two-character salt of the oldest method.
inherit "/std/test";

void create() {
  area = "crypt";
  cases = ({ "made_salt_is_strong", "stored_hashes_verify", "oldcrypt_table",
             "short_salt_is_made",
             "argument_types" });
}

// The method is named by the hash's "$id$" prefix: one of the modern ones
// (yescrypt, gost-yescrypt, scrypt, bcrypt, SHA-512, SHA-256).
mixed *test_made_salt_is_strong() {
  string h = crypt("abcdefgh1", 0), method;

  sscanf(h, "$%s$%*s", method);
  return ({ ({ member_array(method, ({ "y", "gy", "7", "2b", "6", "5" })) >= 0, strlen(h) > 13,
               crypt("abcdefgh1", h) == h, crypt("abcdefgh2", h) == h, crypt("abcdefgh", h) == h,
               crypt("abcdefgh1", 0) == h }),
            ({ 1, 1, 1, 0, 0, 0 }) });
}

mixed *test_stored_hashes_verify() {
  string sha512 = "$6$saltsalt$qFmFH.bQmmtXzyBY0s9v7Oicd2z4XSIecDzlB5KiA2/"
                  "jctKu9YterLp8wwnSq.qc.eoxqOmSuNp2xS0ktL3nh/";
  string old = "abJnggxhB/yWI";

  return ({ ({ crypt("password", sha512), crypt("passwore", sha512) == sha512,
               crypt("password", old), crypt("passwore", old) == old }),
            ({ sha512, 0, old, 0 }) });
}

mixed *test_oldcrypt_table() {
  string h = oldcrypt("password", 0);

  return ({ ({ oldcrypt("password", "ab"), oldcrypt("password", "abXYZ"), strlen(h),
               oldcrypt("password", h[0..1]) == h }),
            ({ "abJnggxhB/yWI", "abJnggxhB/yWI", 13, 1 }) });
}

mixed *test_short_salt_is_made() {
  string h = crypt("x", "a");

  return ({ ({ h[0..0], crypt("x", h) == h }), ({ "$", 1 }) });
}

// Arguments of the wrong type, as the run-time check reports them.
mixed *test_argument_types() {
  mixed five = 5, real = 1.5;

  return ({ ({ catch(crypt(five, 0)), catch(crypt("a", real)), catch(oldcrypt("a", real)) }),
            ({ "*Bad argument 1 to crypt()\nExpected: string Got: 5.\n",
               "*Bad argument 2 to crypt()\nExpected: int or string Got: 1.5.\n",
               "*Bad argument 2 to oldcrypt()\nExpected: int or string Got: 1.5.\n" }) });
}
