// Replays saved inputs through a fuzz target's entry function without the
// fuzzer: every regular file under the directories (or the files) named on the
// command line is read whole and passed to LLVMFuzzerTestOneInput once.  A
// crash, a sanitizer report or a hang fails the test that runs this.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

namespace {

void collect(const std::string &path, std::vector<std::string> &files, int depth) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return;  // a directory without cases yet
  if (S_ISREG(st.st_mode)) {
    files.push_back(path);
    return;
  }
  if (!S_ISDIR(st.st_mode) || depth > 8) return;
  DIR *dir = opendir(path.c_str());
  if (!dir) return;
  while (dirent *e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || name[0] == '.') continue;
    collect(path + "/" + name, files, depth + 1);
  }
  closedir(dir);
}

}  // namespace

int main(int argc, char **argv) {
  // The names are read before the target's set-up, which may change the
  // working directory.
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) collect(argv[i], files, 0);
  std::sort(files.begin(), files.end());
  std::vector<std::vector<uint8_t>> inputs;
  for (const std::string &f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) {
      fprintf(stderr, "replay: cannot read %s\n", f.c_str());
      return 1;
    }
    inputs.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  for (size_t i = 0; i < files.size(); i++) {
    fprintf(stderr, "replay: %s (%zu bytes)\n", files[i].c_str(), inputs[i].size());
    LLVMFuzzerTestOneInput(inputs[i].data(), inputs[i].size());
  }
  printf("replayed %zu inputs\n", files.size());
  return 0;
}
