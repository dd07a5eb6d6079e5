// Fuzz target: loading a saved binary.  A reference program is compiled
// once; each input is written as its saved binary and loaded.
//
// The first byte chooses how: even, the rest is the file as it stands, and a
// program that loads from it must be the very program the source compiles
// to; odd, the rest gets a correct checksum appended first, so that the
// loader's checks of counts, offsets and indexes are what stands between the
// input and the driver (such a program is only freed).
//
// TESMO_FUZZ_WRITE_SEED=<file> writes the reference program's own binary,
// prefixed for the first mode, to that file (to seed the corpus).
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

#include "compiler/program.h"
#include "fuzz_support.h"
#include "objects/binaries.h"
#include "startup/rc.h"
#include "values/crc32.h"

namespace {

const char reference_source[] =
    "#pragma save_binary\n"
    "class pair { int a; string b; }\n"
    "int count = 3; string *names = ({ \"x\", \"y\" });\n"
    "string kind(string s) {\n"
    "  switch (s) { case \"a\": return \"A\"; case \"b\": case \"c\": return \"BC\";\n"
    "               case 0: return \"zero\"; default: return \"?\"; }\n"
    "}\n"
    "int size(int n) { switch (n) { case 1..5: return 1; case 9: return 2; } return 0; }\n"
    "int twice(int x) { function f = (: $1 * 2 :); return evaluate(f, x); }\n"
    "void create() { class pair p = new(class pair); p->a = count; }\n";

program *reference;

std::string read_file(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const char *path, const std::string &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The binary must be newer than its source to be looked at.
void make_newer(const char *path) {
  struct stat src;
  stat("ref.c", &src);
  struct timespec times[2] = {src.st_mtim, src.st_mtim};
  times[1].tv_sec += 10;
  utimensat(AT_FDCWD, path, times, 0);
}

bool same_program(const program *a, const program *b) {
  if (a->code_size != b->code_size || a->num_functions != b->num_functions ||
      a->num_function_defs != b->num_function_defs || a->num_strings != b->num_strings ||
      a->num_variables_total != b->num_variables_total || a->num_classes != b->num_classes ||
      a->num_inherits != b->num_inherits || a->heart_beat != b->heart_beat)
    return false;
  for (int i = 0; i < a->num_strings; ++i)
    if (std::strcmp(a->strings[i], b->strings[i]) != 0) return false;
  for (int i = 0; i < a->num_functions; ++i) {
    const function_def *da = find_function_definition(a, i, nullptr);
    const function_def *db = find_function_definition(b, i, nullptr);
    if (!da != !db) return false;
    if (da && (std::strcmp(da->name, db->name) != 0 || da->address != db->address)) return false;
  }
  // String switch keys are string identities, which differ from one load to
  // the next, so the code is not compared byte for byte.
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::init_driver();
  static const char *save_dir = "binaries";
  config_str[CFG_SAVE_BINARIES_DIR] = save_dir;
  mkdir("binaries", 0700);
  fuzz::write_text("ref.c", reference_source);
  int fd = open("ref.c", O_RDONLY);
  reference = compile_file(fd, "ref.c");
  close(fd);
  if (!reference || !last_compile_save.wanted) abort();
  driver_id = 1;
  config_id = 2;
  save_binary(reference, last_compile_save);
  if (const char *seed = getenv("TESMO_FUZZ_WRITE_SEED"))
    write_file(seed, std::string(1, '\0') + read_file("binaries/ref.b"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  bool reseal = data[0] & 1;
  std::string file(reinterpret_cast<const char *>(data) + 1, size - 1);
  if (reseal) {
    uint32_t crc = compute_crc32(reinterpret_cast<const unsigned char *>(file.data()), file.size());
    file.append(reinterpret_cast<const char *>(&crc), sizeof crc);
  }
  write_file("binaries/ref.b", file);
  make_newer("binaries/ref.b");
  program *loaded = nullptr;
  try {
    loaded = int_load_binary("ref.c");
  } catch (const lpc_error_unwind &) {
    loaded = nullptr;
  }
  if (inherit_file) {
    free_string(inherit_file);
    inherit_file = nullptr;
  }
  if (loaded) {
    if (!reseal && !same_program(loaded, reference)) {
      fprintf(stderr, "a binary that passed its checks loaded another program\n");
      abort();
    }
    free_prog(loaded, 1);
  }
  return 0;
}
