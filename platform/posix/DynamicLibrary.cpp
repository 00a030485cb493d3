#include "platform/DynamicLibrary.h"

#include <cstdint>
#include <cstring>

#include <dlfcn.h>
#include <link.h>

#include <string_view>

#include <unistd.h>

#include <vector>

namespace {

// dlerror hands out its message once and then clears it, so this must run right after the failed
// dlopen, before any other dl call.
std::string LastLoaderError(const std::string& what) {
  const char* text = dlerror();
  return text != nullptr ? text : what + ": cannot be loaded";
}

}  // namespace

std::string NativeLibraryFileName(const std::string& dllName) {
  constexpr std::string_view kDll = ".dll";
  // "codec.dll" becomes "libcodec.so". The match is case-sensitive, and a bare ".dll" is returned
  // unchanged because nothing would be left between "lib" and ".so".
  if (dllName.size() > kDll.size() &&
      dllName.compare(dllName.size() - kDll.size(), kDll.size(), kDll) == 0) {
    return "lib" + dllName.substr(0, dllName.size() - kDll.size()) + ".so";
  }
  return dllName;
}

LibraryHandle OpenLibraryFile(const std::filesystem::path& path, std::string& error) {
  // RTLD_NOW resolves every function at load, so an unresolved one fails here with a message and
  // not at its first call.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) error = LastLoaderError(path.string());
  return library;
}

LibraryHandle OpenSystemLibrary(const std::string& fileName, std::string& error) {
  // A bare name goes to the loader's search (LD_LIBRARY_PATH, RUNPATH, ld.so.cache),
  // which never includes the working directory; a name holding a '/' would be a path.
  if (fileName.find('/') != std::string::npos) {
    error = fileName + ": not a bare library name, system search skipped";
    return nullptr;
  }
  void* library = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) error = LastLoaderError(fileName);
  return library;
}

void* FindLibrarySymbol(LibraryHandle library, const char* name) {
  void* symbol = dlsym(library, name);
  dlerror();  // a missing symbol is no error of the next load
  return symbol;
}

void CloseLibrary(LibraryHandle library) {
  if (library != nullptr) dlclose(library);
}

std::filesystem::path ModuleFilePath(LibraryHandle library) {
  if (library == nullptr) {
    // readlink adds no terminating NUL, so the returned length alone marks the end of the text.
    std::vector<char> buffer(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // A length that fills the buffer may have been cut short.
    if (length < 1 || static_cast<size_t>(length) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<size_t>(length));
  }
  link_map* map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
    return {};
  return map->l_name;
}

std::filesystem::path ModuleFileContaining(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

void RestrictLibrarySearch() {}

namespace {

constexpr std::string_view kNoteOwner = "Kolvex";
constexpr uint32_t kProductNameNote = 1;

struct NoteSearch {
  ElfW(Addr) loadBias;  // identifies the library among the loaded objects
  std::string productName;
  bool found = false;
};

// Rounds up to the padding used between note fields: 5 gives 8, while 8 stays 8.
size_t AlignedToFour(size_t bytes) { return (bytes + 3) & ~size_t{3}; }

// Walks the notes of one PT_NOTE segment, every size checked against the segment.
void ReadProductNote(const char* notes, size_t size, NoteSearch& search) {
  size_t at = 0;
  // The checks below keep `at` from passing `size`, so this unsigned subtraction cannot wrap.
  while (!search.found && size - at >= sizeof(ElfW(Nhdr))) {
    ElfW(Nhdr) header;
    std::memcpy(&header, notes + at, sizeof header);
    at += sizeof header;
    const size_t nameBytes = AlignedToFour(header.n_namesz);
    const size_t descBytes = AlignedToFour(header.n_descsz);
    // Both the raw and the padded size are tested: where size_t has 32 bits, rounding up a huge
    // size could wrap to a small one.
    if (header.n_namesz > size - at || nameBytes > size - at) return;
    if (header.n_descsz > size - at - nameBytes || descBytes > size - at - nameBytes) return;
    const std::string_view owner(notes + at, header.n_namesz);
    const std::string_view text(notes + at + nameBytes, header.n_descsz);
    // The stored name size normally counts a closing NUL, so the text is cut at the first one
    // before comparing.
    if (header.n_type == kProductNameNote && owner.substr(0, owner.find('\0')) == kNoteOwner) {
      search.productName = std::string(text.substr(0, text.find('\0')));
      search.found = true;
    }
    at += nameBytes + descBytes;
  }
}

int VisitLoadedObject(dl_phdr_info* info, size_t, void* data) {
  auto& search = *static_cast<NoteSearch*>(data);
  // Returning 0 makes dl_iterate_phdr go on to the next object; any other value stops it.
  if (info->dlpi_addr != search.loadBias) return 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum && !search.found; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_NOTE) continue;
    ReadProductNote(reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr),
                    segment.p_memsz, search);
  }
  return 1;  // the library is found: no need to look at the others
}

}  // namespace

std::string LibraryProductName(LibraryHandle library) {
  link_map* map = nullptr;
  if (library == nullptr || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
    return {};
  NoteSearch search{map->l_addr, {}};
  dl_iterate_phdr(VisitLoadedObject, &search);
  return search.productName;
}
