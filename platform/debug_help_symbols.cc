// Symbolising captured addresses. The library is built with hidden
// visibility, so most of its functions are missing from the dynamic symbol
// table that dladdr reads: names come from each module's full ELF symbol
// table (.symtab, then .dynsym), read from the module's file, with dladdr as
// the fallback. File and line come from addr2line, one run per module.

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "platform/debug_help.h"

extern char** environ;

namespace platform::debughelp {
namespace {

struct ElfSymbol {
  uintptr_t start = 0;  // link-time address
  uintptr_t size = 0;
  std::string name;
};

// One loaded object. The ranges tell which module an address belongs to, and the bias turns a
// run-time address into the link-time one that the symbol table and addr2line use. Symbols are
// read on the first lookup in the module.
struct Module {
  std::string path;  // empty for modules without a file (the vDSO)
  uintptr_t bias = 0;
  std::vector<std::pair<uintptr_t, uintptr_t>> ranges;  // run-time [begin, end)
  bool symbols_loaded = false;
  std::vector<ElfSymbol> symbols;  // sorted by start
};

// Callback of dl_iterate_phdr, run once per loaded object; returning 0 keeps the iteration going.
// With a bias of 0x5000 and a segment at p_vaddr 0x1000 of p_memsz 0x200, the range is [0x6000,
// 0x6200).
int CollectModule(dl_phdr_info* info, size_t, void* data) {
  auto* modules = static_cast<std::vector<Module>*>(data);
  Module module;
  module.bias = info->dlpi_addr;
  const char* name = info->dlpi_name;
  if (name == nullptr || name[0] == '\0') {
    // The executable comes first; addr2line needs its real path.
    if (modules->empty()) {
      char exe[4096];
      // readlink writes no terminating NUL, so the path is built from the returned length.
      ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
      if (n > 0) module.path.assign(exe, static_cast<size_t>(n));
    }
  } else if (name[0] == '/') {
    module.path = name;
  }
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& phdr = info->dlpi_phdr[i];
    if (phdr.p_type != PT_LOAD) continue;
    uintptr_t begin = module.bias + phdr.p_vaddr;
    module.ranges.emplace_back(begin, begin + phdr.p_memsz);
  }
  modules->push_back(std::move(module));
  return 0;
}

// A read-only mapping of a whole file.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      void* data = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (data != MAP_FAILED) {
        data_ = static_cast<const uint8_t*>(data);
        size_ = static_cast<size_t>(st.st_size);
      }
    }
    // The mapping stays valid after the descriptor is closed.
    close(fd);
  }
  ~MappedFile() {
    if (data_ != nullptr) munmap(const_cast<uint8_t*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // A pointer to `count` objects of T at offset, or null when they do not fit.
  template <typename T>
  const T* At(uint64_t offset, uint64_t count = 1) const {
    // Checking the offset first keeps the subtraction from wrapping, and dividing instead of
    // multiplying keeps a huge count from overflowing. In a file of 100 bytes, offset 64 leaves
    // 36, which holds one 24-byte object, so a count of 2 gives null.
    if (data_ == nullptr || offset > size_ || count > (size_ - offset) / sizeof(T)) return nullptr;
    return reinterpret_cast<const T*>(data_ + offset);
  }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Appends the defined function symbols of one table. The names are copied, because the mapping
// they point into goes away when LoadElfSymbols returns.
void ReadSymbolSection(const MappedFile& file, const Elf64_Shdr& section, const Elf64_Shdr& strings,
                       std::vector<ElfSymbol>& out) {
  if (section.sh_entsize != sizeof(Elf64_Sym)) return;
  uint64_t count = section.sh_size / sizeof(Elf64_Sym);
  const auto* symbols = file.At<Elf64_Sym>(section.sh_offset, count);
  const char* names = file.At<char>(strings.sh_offset, strings.sh_size);
  if (symbols == nullptr || names == nullptr) return;
  for (uint64_t i = 0; i < count; ++i) {
    const Elf64_Sym& sym = symbols[i];
    int type = ELF64_ST_TYPE(sym.st_info);
    if ((type != STT_FUNC && type != STT_GNU_IFUNC) || sym.st_shndx == SHN_UNDEF ||
        sym.st_value == 0 || sym.st_name >= strings.sh_size) {
      continue;
    }
    const char* name = names + sym.st_name;
    // The length is bounded by the end of the string table, so a last name without a NUL does not
    // read past it.
    size_t length = strnlen(name, strings.sh_size - sym.st_name);
    out.push_back(ElfSymbol{sym.st_value, sym.st_size, std::string(name, length)});
  }
}

std::vector<ElfSymbol> LoadElfSymbols(const std::string& path) {
  std::vector<ElfSymbol> out;
  MappedFile file(path);
  const auto* header = file.At<Elf64_Ehdr>(0);
  if (header == nullptr || memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
      header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_shentsize != sizeof(Elf64_Shdr)) {
    return out;
  }
  const auto* sections = file.At<Elf64_Shdr>(header->e_shoff, header->e_shnum);
  if (sections == nullptr) return out;
  // The full table first; the dynamic one only when the file was stripped.
  for (uint32_t wanted : {SHT_SYMTAB, SHT_DYNSYM}) {
    for (int i = 0; i < header->e_shnum; ++i) {
      const Elf64_Shdr& section = sections[i];
      // For a symbol table, sh_link is the index of its string table; it is checked here because
      // it indexes sections below.
      if (section.sh_type != wanted || section.sh_link >= header->e_shnum) continue;
      ReadSymbolSection(file, section, sections[section.sh_link], out);
    }
    if (!out.empty()) break;
  }
  std::sort(out.begin(), out.end(),
            [](const ElfSymbol& a, const ElfSymbol& b) { return a.start < b.start; });
  return out;
}

// Needs symbols sorted by start. With A at 0x100 of size 0x80 and B at 0x140 of size 0x10, address
// 0x160 begins the walk at B, which ends at 0x150, and then finds A, which reaches 0x180. The
// result points into the vector.
const ElfSymbol* FindElfSymbol(const std::vector<ElfSymbol>& symbols, uintptr_t address) {
  auto it = std::upper_bound(symbols.begin(), symbols.end(), address,
                             [](uintptr_t a, const ElfSymbol& s) { return a < s.start; });
  // Aliases and nested symbols share starts: walk back a little for one
  // whose size covers the address; an unsized label is the last resort.
  const ElfSymbol* unsized = nullptr;
  // The step limit bounds the cost for an address in a gap that no symbol covers.
  for (int steps = 0; it != symbols.begin() && steps < 64; ++steps) {
    --it;
    if (it->size == 0) {
      if (unsized == nullptr) unsized = &*it;
    } else if (address < it->start + it->size) {
      return &*it;
    }
  }
  return unsized;
}

std::string Demangle(const std::string& name) {
  int status = 0;
  // Fails for plain C names, which are then returned unchanged. The buffer comes from malloc,
  // hence the free.
  char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || demangled == nullptr) {
    std::free(demangled);
    return name;
  }
  std::string out(demangled);
  std::free(demangled);
  return out;
}

constexpr char kAddr2line[] = "/usr/bin/addr2line";

// "file:line" lines of addr2line, one per address in order.
std::vector<std::string> RunAddr2line(const std::string& module,
                                      const std::vector<uintptr_t>& addresses) {
  std::vector<std::string> lines;
  int pipe_fds[2];
  // Close-on-exec keeps both ends out of programs that other threads start meanwhile; the copy
  // that dup2 makes for the child's stdout does not carry the flag.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return lines;
  std::vector<std::string> args = {"addr2line", "-e", module};
  for (uintptr_t address : addresses) {
    char text[32];
    snprintf(text, sizeof(text), "0x%lx", static_cast<unsigned long>(address));
    args.emplace_back(text);
  }
  std::vector<char*> argv;
  // The pointers refer to the strings inside args, so args must be complete before this loop and
  // stay unchanged until the spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // File actions run in the order they were added, so this must follow the dup2: it closes the
  // child's remaining descriptors, the original pipe ends among them.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t child = -1;
  // A fixed path: the host's PATH does not choose what runs.
  int rc = posix_spawn(&child, kAddr2line, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Without closing the parent's write end, the read loop would never see end of file.
  close(pipe_fds[1]);
  std::string output;
  if (rc == 0) {
    char buffer[4096];
    ssize_t n;
    // The output is drained before waitpid, since a child blocked on a full pipe would never exit.
    while ((n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) output.append(buffer, static_cast<size_t>(n));
    }
    int status;
    // Reaps the child so that no zombie stays behind; the exit status is not looked at.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(pipe_fds[0]);
  size_t begin = 0;
  while (begin < output.size()) {
    size_t end = output.find('\n', begin);
    if (end == std::string::npos) end = output.size();
    lines.push_back(output.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

// "path/file.cc:42 (discriminator 3)" -> file and line; false for "??:0",
// "file:?" and anything else without a positive line.
bool ParseFileLine(std::string text, std::string& file, int& line) {
  size_t extra = text.find(" (");
  if (extra != std::string::npos) text.resize(extra);
  // The last colon is the separator, as a path may hold colons itself: "a:b.cc:7" gives "a:b.cc"
  // and 7.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string name = text.substr(0, colon);
  if (name == "??") return false;
  char* end = nullptr;
  long value = std::strtol(text.c_str() + colon + 1, &end, 10);
  // Rejects a missing number, trailing characters and zero; file and line are written only after
  // this check.
  if (end == text.c_str() + colon + 1 || *end != '\0' || value <= 0) return false;
  file = name;
  line = static_cast<int>(value);
  return true;
}

Module* FindModule(std::vector<Module>& modules, uintptr_t address) {
  for (Module& module : modules) {
    for (const auto& [begin, end] : module.ranges) {
      if (address >= begin && address < end) return &module;
    }
  }
  return nullptr;
}

// Searches with lookup but measures the displacement from frame.address. If neither source knows a
// name, has_symbol stays false.
void LookupName(Module* module, uintptr_t lookup, FrameSymbol& frame) {
  if (module != nullptr && !module->path.empty()) {
    if (!module->symbols_loaded) {
      module->symbols = LoadElfSymbols(module->path);
      // Set even when nothing was found, so a file without symbols is not read again for each
      // frame.
      module->symbols_loaded = true;
    }
    if (const ElfSymbol* sym = FindElfSymbol(module->symbols, lookup - module->bias)) {
      frame.has_symbol = true;
      frame.name = Demangle(sym->name);
      // For a symbol at 0x1000 of size 0x20 whose last instruction is a call, the return address
      // 0x1020 is looked up as 0x101f and reported as displacement 0x20.
      frame.displacement = frame.address - (sym->start + module->bias);
      return;
    }
  }
  // Reached for addresses in no known module, for modules without a path, and when the ELF tables
  // have no match.
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(lookup), &info) != 0 && info.dli_sname != nullptr &&
      info.dli_saddr != nullptr) {
    frame.has_symbol = true;
    frame.name = Demangle(info.dli_sname);
    frame.displacement = frame.address - reinterpret_cast<uintptr_t>(info.dli_saddr);
  }
}

}  // namespace

// Works in two passes: the first names each frame and groups the addresses by module, the second
// asks addr2line once per module for files and lines. The result has one entry per input address,
// in the same order.
std::vector<FrameSymbol> DebugSession::Symbolize(const std::vector<uintptr_t>& frames) {
  std::vector<Module> modules;
  dl_iterate_phdr(CollectModule, &modules);
  std::vector<FrameSymbol> out(frames.size());
  // Per module: the frames it holds and their file addresses.
  std::map<Module*, std::pair<std::vector<size_t>, std::vector<uintptr_t>>> by_module;
  for (size_t i = 0; i < frames.size(); ++i) {
    out[i].address = frames[i];
    // A call that ends a function leaves a return address at the start of whatever follows, so one
    // byte back stays inside the caller. The test for zero avoids wrapping.
    uintptr_t lookup = (i > 0 && frames[i] > 0) ? frames[i] - 1 : frames[i];
    Module* module = FindModule(modules, lookup);
    LookupName(module, lookup, out[i]);
    if (module != nullptr && !module->path.empty()) {
      by_module[module].first.push_back(i);
      by_module[module].second.push_back(lookup - module->bias);
    }
  }
  for (auto& [module, entries] : by_module) {
    std::vector<std::string> lines = RunAddr2line(module->path, entries.second);
    // Line k answers address k, and first[k] leads back to the frame. If addr2line could not run,
    // lines is empty and the frames keep just their names.
    for (size_t k = 0; k < entries.first.size() && k < lines.size(); ++k) {
      FrameSymbol& frame = out[entries.first[k]];
      if (!ParseFileLine(lines[k], frame.file, frame.line)) frame.file.clear();
    }
  }
  return out;
}

}  // namespace platform::debughelp
