// A program for the program start tests: writes its arguments, one a line,
// and then "sockets <n>" (how many sockets it inherited beyond 0, 1 and 2) to
// the file named by $KV_MARKER_OUT. Written aside and renamed, so a reader
// sees all of it or nothing.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int InheritedSockets() {
  int count = 0;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (dirent* e = readdir(d)) {
    int fd = std::atoi(e->d_name);
    if (fd <= 2 || fd == dirfd(d)) continue;
    char target[256] = {};
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target).rfind("socket:", 0) == 0) ++count;
  }
  closedir(d);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = std::getenv("KV_MARKER_OUT");
  if (out == nullptr) return 2;
  std::string temp = std::string(out) + ".part";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (f == nullptr) return 1;
  for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  std::fprintf(f, "sockets %d\n", InheritedSockets());
  std::fclose(f);
  return std::rename(temp.c_str(), out) == 0 ? 0 : 1;
}
