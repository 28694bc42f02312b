// The ZIP library, opened when the program first reads or writes an archive
// instead of being linked. A linked libzip is mapped and relocated at every
// start, with the libcrypto it names for its encrypted entries (which
// packages never use): about two milliseconds of each start for a library
// that a program answering its first request may never call.
//
// Each libzip function the program calls is defined here under its own name
// and hands its arguments to the library's, so callers use <zip.h> as usual
// and nothing links libzip itself. The functions that make a source or
// an archive are where a library that cannot be loaded shows: they fail
// with ZIP_ER_INTERNAL, and the error's text names the library and the
// loader's reason. The error functions work without the library, so the
// caller's usual failure path reports it. Every other function takes an
// object only the loaded library can have made.
#include <dlfcn.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kSoname = "libzip.so.4";

// Every function of the library the program and its tests call.
#define ZIP_FUNCTIONS(X) \
  X(zip_error_init) X(zip_error_init_with_code) X(zip_error_set) X(zip_error_fini) \
  X(zip_error_strerror) X(zip_error_to_data) X(zip_source_buffer_create) \
  X(zip_source_function_create) X(zip_open_from_source) X(zip_source_free) \
  X(zip_source_seek_compute_offset) X(zip_source_buffer) X(zip_close) X(zip_discard) \
  X(zip_strerror) X(zip_get_error) X(zip_error_clear) X(zip_get_num_entries) X(zip_name_locate) \
  X(zip_stat_init) X(zip_stat_index) X(zip_fopen_index) X(zip_fread) X(zip_fclose) \
  X(zip_file_strerror) X(zip_file_get_error) X(zip_file_add) X(zip_set_file_compression) \
  X(zip_file_set_dostime) X(zip_source_keep) X(zip_source_open) X(zip_source_read) X(zip_source_stat) \
  X(zip_source_close)

struct Library {
#define ZIP_SLOT(name) decltype(&::name) name = nullptr;
  ZIP_FUNCTIONS(ZIP_SLOT)
#undef ZIP_SLOT
};

// The functions, or why they could not be had (empty when they were).
struct Loaded {
  Library functions;
  std::string failure;
};

std::string load_failure(const std::string& reason) {
  return std::string("could not load the ZIP library (") + kSoname + "): " + reason;
}

Loaded open_library() {
  Loaded loaded;
  // Its symbols stay out of the global scope: the definitions below are
  // the program's only way in.
  void* handle = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    loaded.failure = load_failure(::dlerror());
    return loaded;
  }
  const char* missing = nullptr;
#define ZIP_BIND(name)                                                                 \
  loaded.functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
  if (!loaded.functions.name && !missing) missing = #name;
  ZIP_FUNCTIONS(ZIP_BIND)
#undef ZIP_BIND
  if (missing) loaded.failure = load_failure(std::string("it has no ") + missing);
  return loaded;
}

const Loaded& loaded() {
  static const Loaded library = open_library();
  return library;
}

// The library, when it could be loaded.
const Library* available() {
  const Loaded& library = loaded();
  return library.failure.empty() ? &library.functions : nullptr;
}

// The library, for a call that takes an object it made: it is loaded, or
// the caller could not have that object.
const Library& required() {
  const Loaded& library = loaded();
  if (!library.failure.empty()) {
    std::fprintf(stderr, "%s\n", library.failure.c_str());
    std::abort();
  }
  return library.functions;
}

// What libzip's error functions leave in an error's public fields, for when
// the library is not there: no text was ever made for it to own.
void set_unloaded_error(zip_error_t* error, int zip_code, int system_code) {
  if (!error) return;
  error->zip_err = zip_code;
  error->sys_err = system_code;
  error->str = nullptr;
}

}  // namespace

extern "C" {

// Errors: usable before, and without, the library.
void zip_error_init(zip_error_t* error) {
  if (const Library* library = available()) return library->zip_error_init(error);
  set_unloaded_error(error, ZIP_ER_OK, 0);
}

void zip_error_init_with_code(zip_error_t* error, int code) {
  if (const Library* library = available()) return library->zip_error_init_with_code(error, code);
  set_unloaded_error(error, code, 0);
}

void zip_error_set(zip_error_t* error, int zip_code, int system_code) {
  if (const Library* library = available()) return library->zip_error_set(error, zip_code, system_code);
  set_unloaded_error(error, zip_code, system_code);
}

void zip_error_fini(zip_error_t* error) {
  // Without the library no text was ever made for the error to own.
  if (const Library* library = available()) library->zip_error_fini(error);
}

const char* zip_error_strerror(zip_error_t* error) {
  if (const Library* library = available()) return library->zip_error_strerror(error);
  return loaded().failure.c_str();
}

zip_int64_t zip_error_to_data(const zip_error_t* error, void* data, zip_uint64_t length) {
  return required().zip_error_to_data(error, data, length);
}

// Sources and archives: where a library that cannot be loaded shows.
zip_source_t* zip_source_buffer_create(const void* data, zip_uint64_t length, int free_data, zip_error_t* error) {
  if (const Library* library = available()) return library->zip_source_buffer_create(data, length, free_data, error);
  set_unloaded_error(error, ZIP_ER_INTERNAL, 0);
  return nullptr;
}

zip_source_t* zip_source_function_create(zip_source_callback callback, void* user_data, zip_error_t* error) {
  if (const Library* library = available()) return library->zip_source_function_create(callback, user_data, error);
  set_unloaded_error(error, ZIP_ER_INTERNAL, 0);
  return nullptr;
}

zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
  if (const Library* library = available()) return library->zip_open_from_source(source, flags, error);
  set_unloaded_error(error, ZIP_ER_INTERNAL, 0);
  return nullptr;
}

void zip_source_free(zip_source_t* source) {
  if (source) required().zip_source_free(source);
}

zip_int64_t zip_source_seek_compute_offset(zip_uint64_t offset, zip_uint64_t length, void* data,
                                           zip_uint64_t data_length, zip_error_t* error) {
  return required().zip_source_seek_compute_offset(offset, length, data, data_length, error);
}

void zip_source_keep(zip_source_t* source) { required().zip_source_keep(source); }

int zip_source_open(zip_source_t* source) { return required().zip_source_open(source); }

zip_int64_t zip_source_read(zip_source_t* source, void* data, zip_uint64_t length) {
  return required().zip_source_read(source, data, length);
}

int zip_source_stat(zip_source_t* source, zip_stat_t* stat) { return required().zip_source_stat(source, stat); }

int zip_source_close(zip_source_t* source) { return required().zip_source_close(source); }

// Everything below takes an archive or an entry the library opened.
zip_source_t* zip_source_buffer(zip_t* archive, const void* data, zip_uint64_t length, int free_data) {
  return required().zip_source_buffer(archive, data, length, free_data);
}

int zip_close(zip_t* archive) { return required().zip_close(archive); }

void zip_discard(zip_t* archive) { required().zip_discard(archive); }

const char* zip_strerror(zip_t* archive) { return required().zip_strerror(archive); }

zip_error_t* zip_get_error(zip_t* archive) { return required().zip_get_error(archive); }

void zip_error_clear(zip_t* archive) { required().zip_error_clear(archive); }

zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
  return required().zip_get_num_entries(archive, flags);
}

zip_int64_t zip_name_locate(zip_t* archive, const char* name, zip_flags_t flags) {
  return required().zip_name_locate(archive, name, flags);
}

void zip_stat_init(zip_stat_t* stat) { required().zip_stat_init(stat); }

int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat) {
  return required().zip_stat_index(archive, index, flags, stat);
}

zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  return required().zip_fopen_index(archive, index, flags);
}

zip_int64_t zip_fread(zip_file_t* file, void* buffer, zip_uint64_t length) {
  return required().zip_fread(file, buffer, length);
}

int zip_fclose(zip_file_t* file) { return required().zip_fclose(file); }

const char* zip_file_strerror(zip_file_t* file) { return required().zip_file_strerror(file); }

zip_error_t* zip_file_get_error(zip_file_t* file) { return required().zip_file_get_error(file); }

zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags) {
  return required().zip_file_add(archive, name, source, flags);
}

int zip_set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t flags) {
  return required().zip_set_file_compression(archive, index, method, flags);
}

int zip_file_set_dostime(zip_t* archive, zip_uint64_t index, zip_uint16_t time, zip_uint16_t date,
                         zip_flags_t flags) {
  return required().zip_file_set_dostime(archive, index, time, date, flags);
}

}  // extern "C"
