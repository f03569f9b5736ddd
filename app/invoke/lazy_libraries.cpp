// The runner's libraries that only some commands use, loaded when one of their functions is
// first called rather than when the process starts.
//
// Every command runs in a process of its own, and starting one used to load some sixty shared
// libraries (HTTP, TLS, Kerberos, LDAP, the Secret Service's GLib, git, archives, image codecs,
// SQLite, the Markdown parser ...) whose start-up, relocations and page faults cost several
// times what reading one chapter does; now only the C and C++ runtimes load at start.
// Here each function of those libraries that the runner calls is a small entry of our own:
// its first call opens the library (dlopen), looks the function up and keeps its address, and
// every call then jumps straight to it with the caller's registers and stack untouched, so
// any signature (variadic ones included) passes through as it came.
//
// The entries are hidden, so libraries loaded into the process never bind to them. A function
// missing from the list below still links: the build links the real library for it, at the
// old start-up cost only.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

// X(library, function): library is one of the LIB_ names below.
#define VOZ_LAZY_FUNCTIONS(X)                                                                          \
  X(CURL, curl_easy_cleanup) X(CURL, curl_easy_getinfo) X(CURL, curl_easy_init)                        \
  X(CURL, curl_easy_perform) X(CURL, curl_easy_setopt) X(CURL, curl_easy_strerror) X(CURL, curl_free)  \
  X(CURL, curl_global_init) X(CURL, curl_slist_append) X(CURL, curl_slist_free_all) X(CURL, curl_url)  \
  X(CURL, curl_url_cleanup) X(CURL, curl_url_get) X(CURL, curl_url_set)                                \
  X(SECRET, secret_password_free) X(SECRET, secret_password_lookup_sync)                               \
  X(SECRET, secret_password_store_sync) X(SECRET, g_bus_get_sync) X(SECRET, g_clear_error)             \
  X(SECRET, g_dbus_connection_call_sync) X(SECRET, g_error_free) X(SECRET, g_object_unref)             \
  X(SECRET, g_variant_get) X(SECRET, g_variant_iter_free) X(SECRET, g_variant_iter_next)               \
  X(SECRET, g_variant_new) X(SECRET, g_variant_unref)                                                  \
  X(GIT2, git_buf_dispose) X(GIT2, git_checkout_tree) X(GIT2, git_commit_author)                       \
  X(GIT2, git_commit_create) X(GIT2, git_commit_free) X(GIT2, git_commit_lookup)                       \
  X(GIT2, git_commit_parent) X(GIT2, git_commit_parentcount) X(GIT2, git_commit_summary)               \
  X(GIT2, git_commit_time) X(GIT2, git_commit_tree) X(GIT2, git_config_free)                           \
  X(GIT2, git_config_get_bool) X(GIT2, git_config_get_string_buf) X(GIT2, git_config_open_level)       \
  X(GIT2, git_config_set_bool) X(GIT2, git_config_set_string) X(GIT2, git_diff_free)                   \
  X(GIT2, git_diff_get_stats) X(GIT2, git_diff_num_deltas) X(GIT2, git_diff_stats_free)                \
  X(GIT2, git_diff_stats_to_buf) X(GIT2, git_diff_tree_to_tree)                                        \
  X(GIT2, git_diff_tree_to_workdir_with_index) X(GIT2, git_error_clear) X(GIT2, git_error_last)        \
  X(GIT2, git_index_add_all) X(GIT2, git_index_free) X(GIT2, git_index_write)                          \
  X(GIT2, git_index_write_tree) X(GIT2, git_libgit2_init) X(GIT2, git_object_free)                     \
  X(GIT2, git_object_peel) X(GIT2, git_oid_tostr) X(GIT2, git_reference_free)                          \
  X(GIT2, git_reference_name_to_id) X(GIT2, git_reference_target) X(GIT2, git_repository_config)       \
  X(GIT2, git_repository_free) X(GIT2, git_repository_head) X(GIT2, git_repository_index)              \
  X(GIT2, git_repository_init) X(GIT2, git_repository_open_ext) X(GIT2, git_revparse_single)           \
  X(GIT2, git_revwalk_free) X(GIT2, git_revwalk_new) X(GIT2, git_revwalk_next)                         \
  X(GIT2, git_revwalk_push_head) X(GIT2, git_revwalk_sorting) X(GIT2, git_signature_free)              \
  X(GIT2, git_signature_now) X(GIT2, git_status_byindex) X(GIT2, git_status_list_entrycount)           \
  X(GIT2, git_status_list_free) X(GIT2, git_status_list_new) X(GIT2, git_tree_free)                    \
  X(GIT2, git_tree_lookup)                                                                             \
  X(ARCHIVE, archive_entry_clear) X(ARCHIVE, archive_entry_copy_stat) X(ARCHIVE, archive_entry_filetype) \
  X(ARCHIVE, archive_entry_free) X(ARCHIVE, archive_entry_hardlink) X(ARCHIVE, archive_entry_mtime)    \
  X(ARCHIVE, archive_entry_new) X(ARCHIVE, archive_entry_pathname) X(ARCHIVE, archive_entry_perm)      \
  X(ARCHIVE, archive_entry_set_pathname) X(ARCHIVE, archive_entry_size)                                \
  X(ARCHIVE, archive_entry_size_is_set) X(ARCHIVE, archive_entry_symlink) X(ARCHIVE, archive_error_string) \
  X(ARCHIVE, archive_read_data_block) X(ARCHIVE, archive_read_free) X(ARCHIVE, archive_read_new)       \
  X(ARCHIVE, archive_read_next_header) X(ARCHIVE, archive_read_open_memory)                            \
  X(ARCHIVE, archive_read_support_filter_gzip) X(ARCHIVE, archive_read_support_format_gnutar)          \
  X(ARCHIVE, archive_read_support_format_tar) X(ARCHIVE, archive_write_add_filter_none)               \
  X(ARCHIVE, archive_write_close) X(ARCHIVE, archive_write_data) X(ARCHIVE, archive_write_finish_entry) \
  X(ARCHIVE, archive_write_free) X(ARCHIVE, archive_write_header) X(ARCHIVE, archive_write_new)        \
  X(ARCHIVE, archive_write_open2) X(ARCHIVE, archive_write_set_bytes_in_last_block)                   \
  X(ARCHIVE, archive_write_set_bytes_per_block) X(ARCHIVE, archive_write_set_format_gnutar)           \
  X(ICU, u_charType) X(ICU, u_hasBinaryProperty) X(ICU, u_isUWhiteSpace) X(ICU, u_strToLower)          \
  X(ICU, u_strToUpper) X(ICU, u_tolower)                                                               \
  X(CRYPTO, EVP_Digest) X(CRYPTO, EVP_EncodeBlock) X(CRYPTO, EVP_sha256)                               \
  X(SODIUM, crypto_aead_xchacha20poly1305_ietf_decrypt) X(SODIUM, crypto_aead_xchacha20poly1305_ietf_encrypt) \
  X(SODIUM, crypto_pwhash) X(SODIUM, randombytes_buf) X(SODIUM, sodium_base642bin) X(SODIUM, sodium_init)  \
  X(SODIUM, sodium_memzero)                                                                            \
  X(ARGON2, argon2id_hash_raw)                                                                         \
  X(PNG, png_create_info_struct) X(PNG, png_create_read_struct) X(PNG, png_create_write_struct)        \
  X(PNG, png_destroy_read_struct) X(PNG, png_destroy_write_struct) X(PNG, png_error)                   \
  X(PNG, png_get_bit_depth) X(PNG, png_get_channels) X(PNG, png_get_color_type) X(PNG, png_get_error_ptr) \
  X(PNG, png_get_image_height) X(PNG, png_get_image_width) X(PNG, png_get_io_ptr) X(PNG, png_get_rowbytes) \
  X(PNG, png_get_valid) X(PNG, png_longjmp) X(PNG, png_read_image) X(PNG, png_read_info)              \
  X(PNG, png_read_update_info) X(PNG, png_set_IHDR) X(PNG, png_set_expand_gray_1_2_4_to_8)              \
  X(PNG, png_set_interlace_handling) X(PNG, png_set_longjmp_fn) X(PNG, png_set_palette_to_rgb)         \
  X(PNG, png_set_read_fn) X(PNG, png_set_tRNS_to_alpha) X(PNG, png_set_write_fn) X(PNG, png_write_end)  \
  X(PNG, png_write_image) X(PNG, png_write_info)                                                       \
  X(WEBP, WebPDecodeRGBAInto) X(WEBP, WebPDecodeRGBInto) X(WEBP, WebPGetFeaturesInternal)              \
  X(JPEG, jpeg_CreateDecompress) X(JPEG, jpeg_destroy_decompress) X(JPEG, jpeg_finish_decompress)      \
  X(JPEG, jpeg_mem_src) X(JPEG, jpeg_read_header) X(JPEG, jpeg_read_scanlines) X(JPEG, jpeg_start_decompress) \
  X(JPEG, jpeg_std_error)                                                                              \
  X(UUID, uuid_generate_random) X(UUID, uuid_unparse_lower)                                            \
  X(CMARK, cmark_find_syntax_extension) X(CMARK, cmark_iter_free) X(CMARK, cmark_iter_get_node)        \
  X(CMARK, cmark_iter_new) X(CMARK, cmark_iter_next) X(CMARK, cmark_node_free)                         \
  X(CMARK, cmark_node_get_heading_level) X(CMARK, cmark_node_get_literal) X(CMARK, cmark_node_get_start_line) \
  X(CMARK, cmark_node_get_type) X(CMARK, cmark_parse_document) X(CMARK, cmark_parser_attach_syntax_extension) \
  X(CMARK, cmark_parser_feed) X(CMARK, cmark_parser_finish) X(CMARK, cmark_parser_free)                \
  X(CMARK, cmark_parser_new) X(CMARK_EXT, cmark_gfm_core_extensions_ensure_registered)                 \
  X(SQLITE, sqlite3_backup_finish) X(SQLITE, sqlite3_backup_init) X(SQLITE, sqlite3_backup_pagecount)  \
  X(SQLITE, sqlite3_backup_remaining) X(SQLITE, sqlite3_backup_step) X(SQLITE, sqlite3_bind_blob)      \
  X(SQLITE, sqlite3_bind_double) X(SQLITE, sqlite3_bind_int) X(SQLITE, sqlite3_bind_int64)             \
  X(SQLITE, sqlite3_bind_null) X(SQLITE, sqlite3_bind_parameter_count) X(SQLITE, sqlite3_bind_parameter_index) \
  X(SQLITE, sqlite3_bind_text) X(SQLITE, sqlite3_busy_timeout) X(SQLITE, sqlite3_changes)              \
  X(SQLITE, sqlite3_clear_bindings) X(SQLITE, sqlite3_close) X(SQLITE, sqlite3_column_blob)            \
  X(SQLITE, sqlite3_column_bytes) X(SQLITE, sqlite3_column_count) X(SQLITE, sqlite3_column_decltype)   \
  X(SQLITE, sqlite3_column_double) X(SQLITE, sqlite3_column_int) X(SQLITE, sqlite3_column_int64)       \
  X(SQLITE, sqlite3_column_name) X(SQLITE, sqlite3_column_origin_name) X(SQLITE, sqlite3_column_text)  \
  X(SQLITE, sqlite3_column_type) X(SQLITE, sqlite3_create_function_v2) X(SQLITE, sqlite3_db_config)    \
  X(SQLITE, sqlite3_errcode) X(SQLITE, sqlite3_errmsg) X(SQLITE, sqlite3_errstr) X(SQLITE, sqlite3_exec) \
  X(SQLITE, sqlite3_expanded_sql) X(SQLITE, sqlite3_extended_errcode) X(SQLITE, sqlite3_finalize)      \
  X(SQLITE, sqlite3_free) X(SQLITE, sqlite3_get_autocommit) X(SQLITE, sqlite3_last_insert_rowid)       \
  X(SQLITE, sqlite3_libversion) X(SQLITE, sqlite3_libversion_number) X(SQLITE, sqlite3_load_extension) \
  X(SQLITE, sqlite3_open_v2) X(SQLITE, sqlite3_prepare_v2) X(SQLITE, sqlite3_reset) X(SQLITE, sqlite3_step) \
  X(SQLITE, sqlite3_total_changes)                                                                     \
  X(Z, crc32) X(Z, crc32_combine) X(Z, deflate) X(Z, deflateBound) X(Z, deflateEnd) X(Z, deflateInit2_) \
  X(Z, deflateReset) X(Z, deflateSetDictionary)

namespace {

enum Library {
  LIB_CURL, LIB_SECRET, LIB_GIT2, LIB_ARCHIVE, LIB_ICU, LIB_CRYPTO, LIB_SODIUM, LIB_ARGON2,
  LIB_PNG, LIB_WEBP, LIB_JPEG, LIB_UUID, LIB_CMARK, LIB_CMARK_EXT, LIB_SQLITE, LIB_Z, LIB_COUNT
};

// The libraries' own file names (their sonames), found by the build.
constexpr const char* kLibraryFiles[LIB_COUNT] = {
    VOZ_SONAME_CURL, VOZ_SONAME_SECRET, VOZ_SONAME_GIT2,   VOZ_SONAME_ARCHIVE,
    VOZ_SONAME_ICU,  VOZ_SONAME_CRYPTO, VOZ_SONAME_SODIUM, VOZ_SONAME_ARGON2,
    VOZ_SONAME_PNG,  VOZ_SONAME_WEBP,   VOZ_SONAME_JPEG,   VOZ_SONAME_UUID,
    VOZ_SONAME_CMARK, VOZ_SONAME_CMARK_EXT, VOZ_SONAME_SQLITE, VOZ_SONAME_Z,
};

// The exported names, after the headers' renaming (ICU appends its version).
#define VOZ_LAZY_TEXT(s) #s
#define VOZ_LAZY_NAME(s) VOZ_LAZY_TEXT(s)

void* open_library(int lib) {
  static std::once_flag once[LIB_COUNT];
  static void* handles[LIB_COUNT];
  std::call_once(once[lib], [lib] { handles[lib] = ::dlopen(kLibraryFiles[lib], RTLD_NOW | RTLD_LOCAL); });
  return handles[lib];
}

[[noreturn]] void cannot_load(const char* file, const char* name) {
  const char* why = ::dlerror();
  std::fprintf(stderr, "Could not load %s from %s: %s\n", name, file, why ? why : "not found");
  std::abort();
}

}  // namespace

extern "C" {

// One function: where its address is kept once found (none before its first call), its
// library and its exported name.
struct voz_lazy_function {
  void** slot;
  int library;
  const char* name;
};

#define VOZ_LAZY_DATA(lib, fn)                                          \
  __attribute__((visibility("hidden"), used)) void* voz_lazy_slot_##fn = nullptr; \
  __attribute__((visibility("hidden"), used)) voz_lazy_function voz_lazy_info_##fn = {&voz_lazy_slot_##fn, LIB_##lib, VOZ_LAZY_NAME(fn)};
VOZ_LAZY_FUNCTIONS(VOZ_LAZY_DATA)
#undef VOZ_LAZY_DATA

// Called by the entries' shared path on a function's first call; returns its address.
__attribute__((visibility("hidden"), used)) void* voz_lazy_resolve(const voz_lazy_function* f) {
  void* handle = open_library(f->library);
  if (!handle) cannot_load(kLibraryFiles[f->library], f->name);
  // the handle's lookup covers the library and the libraries it needs (GLib for libsecret)
  void* address = ::dlsym(handle, f->name);
  if (!address) cannot_load(kLibraryFiles[f->library], f->name);
  __atomic_store_n(f->slot, address, __ATOMIC_RELEASE);
  return address;
}

}  // extern "C"

// Shared path of a first call: keeps every register that can carry an argument (and %al, the
// count of vector registers a variadic call passes), finds the function, puts the registers
// back and jumps to it as if it had been called directly. On entry %r11 points at the
// function's voz_lazy_function.
asm(R"(
  .text
  .p2align 4
  .hidden voz_lazy_bind
  .type voz_lazy_bind, @function
voz_lazy_bind:
  .cfi_startproc
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  pushq %r10
  subq $128, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  movq %r11, %rdi
  call voz_lazy_resolve
  movq %rax, %r11
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  addq $128, %rsp
  popq %r10
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  popq %rbp
  .cfi_def_cfa %rsp, 8
  jmpq *%r11
  .cfi_endproc
  .size voz_lazy_bind, .-voz_lazy_bind
)");

// One entry per function, under the function's own name: a jump through its slot, or the
// shared path on the first call.
#define VOZ_LAZY_ENTRY(lib, fn)                                  \
  asm(".text\n"                                                  \
      ".p2align 4\n"                                             \
      ".globl " VOZ_LAZY_NAME(fn) "\n"                           \
      ".hidden " VOZ_LAZY_NAME(fn) "\n"                          \
      ".type " VOZ_LAZY_NAME(fn) ", @function\n"                 \
      VOZ_LAZY_NAME(fn) ":\n"                                    \
      "  movq voz_lazy_slot_" #fn "(%rip), %r11\n"               \
      "  testq %r11, %r11\n"                                     \
      "  jz 1f\n"                                                \
      "  jmpq *%r11\n"                                           \
      "1:\n"                                                     \
      "  leaq voz_lazy_info_" #fn "(%rip), %r11\n"               \
      "  jmp voz_lazy_bind\n"                                    \
      ".size " VOZ_LAZY_NAME(fn) ", .-" VOZ_LAZY_NAME(fn) "\n");
VOZ_LAZY_FUNCTIONS(VOZ_LAZY_ENTRY)
