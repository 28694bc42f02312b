/* The least any importer of a deck has to do, as the reader's import is
 * measured against it: open the archive from memory, inflate every entry
 * and parse every XML part once into a libxml2 tree (no network, no entity
 * substitution, as the reader), then free it all.
 *
 *   import_floor DECK [RUNS]
 *
 * Reads DECK into memory (not timed), does the whole once to warm the
 * allocator, then RUNS times (default 5), and prints the median CPU time of
 * one run in microseconds and the number of XML parts parsed. Exits 1 when
 * the archive cannot be opened. bench/import_bench.sh runs it beside
 * import_time on every corpus deck. */
#include <libxml/parser.h>
#include <zip.h>

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int is_xml_part(const char* name) {
  static const char* const kEndings[] = {".xml", ".rels", ".vml"};
  size_t length = strlen(name);
  for (size_t i = 0; i < sizeof kEndings / sizeof kEndings[0]; ++i) {
    size_t n = strlen(kEndings[i]);
    if (length < n) continue;
    size_t k = 0;
    while (k < n && tolower((unsigned char)name[length - n + k]) == kEndings[i][k]) ++k;
    if (k == n) return 1;
  }
  return 0;
}

/* CPU time of this thread: on a loaded machine the floor and the import are
 * not charged for each other's waits. */
static int64_t now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (int64_t)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

/* One block reused for every entry, grown as needed: a fresh block for each
 * entry would leave the allocator's heap fragmented by large frees, and the
 * floor is the least an importer has to do. */
struct Buffer {
  unsigned char* data;
  size_t capacity;
};

static int reserve(struct Buffer* buffer, size_t capacity) {
  if (capacity <= buffer->capacity) return 1;
  unsigned char* grown = realloc(buffer->data, capacity);
  if (!grown) return 0;
  buffer->data = grown;
  buffer->capacity = capacity;
  return 1;
}

/* Inflates one entry into the buffer; its size, or -1 when it cannot be
 * read. A declared size is only where the buffer starts. */
static long long inflate_entry(zip_t* archive, zip_uint64_t index, const zip_stat_t* st, struct Buffer* buffer) {
  zip_file_t* file = zip_fopen_index(archive, index, 0);
  if (!file) return -1;
  size_t declared = (st->valid & ZIP_STAT_SIZE) ? (size_t)st->size : 0;
  size_t used = 0;
  long long result = -1;
  if (reserve(buffer, declared > 4096 ? declared : 4096)) {
    for (;;) {
      if (used == buffer->capacity && !reserve(buffer, buffer->capacity * 2)) break;
      zip_int64_t got = zip_fread(file, buffer->data + used, buffer->capacity - used);
      if (got < 0) break;
      if (got == 0) {
        result = (long long)used;
        break;
      }
      used += (size_t)got;
    }
  }
  zip_fclose(file);
  return result;
}

/* One whole pass over the deck; the number of XML parts parsed, or -1 when
 * the archive cannot be opened. */
static long one_pass(const unsigned char* deck, size_t deck_size, struct Buffer* buffer) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(deck, deck_size, 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : NULL;
  zip_error_fini(&error);
  if (!archive) {
    if (source) zip_source_free(source);
    return -1;
  }
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  long parsed = 0;
  zip_int64_t entries = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, (zip_uint64_t)i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
    long long size = inflate_entry(archive, (zip_uint64_t)i, &st, buffer);
    if (size < 0 || size > INT32_MAX || !is_xml_part(st.name)) continue;
    xmlDocPtr doc = xmlReadMemory((const char*)buffer->data, (int)size, NULL, NULL, options);
    if (doc) {
      xmlFreeDoc(doc);
      ++parsed;
    }
  }
  zip_discard(archive);
  return parsed;
}

static int by_value(const void* a, const void* b) {
  int64_t x = *(const int64_t*)a, y = *(const int64_t*)b;
  return (x > y) - (x < y);
}

static unsigned char* read_file(const char* path, size_t* size) {
  FILE* in = fopen(path, "rb");
  if (!in) return NULL;
  unsigned char* data = NULL;
  if (fseek(in, 0, SEEK_END) == 0) {
    long length = ftell(in);
    if (length >= 0 && fseek(in, 0, SEEK_SET) == 0) {
      data = malloc(length > 0 ? (size_t)length : 1);
      if (data && fread(data, 1, (size_t)length, in) != (size_t)length) {
        free(data);
        data = NULL;
      }
      *size = (size_t)length;
    }
  }
  fclose(in);
  return data;
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: import_floor DECK [RUNS]\n");
    return 2;
  }
  int runs = argc == 3 ? atoi(argv[2]) : 5;
  if (runs < 1 || runs > 1000) {
    fprintf(stderr, "import_floor: RUNS must be 1 to 1000\n");
    return 2;
  }
  size_t deck_size = 0;
  unsigned char* deck = read_file(argv[1], &deck_size);
  if (!deck) {
    fprintf(stderr, "import_floor: cannot read %s\n", argv[1]);
    return 1;
  }
  xmlInitParser();
  struct Buffer buffer = {NULL, 0};
  long parts = one_pass(deck, deck_size, &buffer);
  if (parts < 0) {
    fprintf(stderr, "import_floor: %s is not a readable archive\n", argv[1]);
    free(deck);
    return 1;
  }
  int64_t* times = malloc(sizeof(int64_t) * (size_t)runs);
  if (!times) return 1;
  for (int i = 0; i < runs; ++i) {
    int64_t start = now_us();
    one_pass(deck, deck_size, &buffer);
    times[i] = now_us() - start;
  }
  qsort(times, (size_t)runs, sizeof times[0], by_value);
  printf("%lld %ld\n", (long long)times[runs / 2], parts);
  free(times);
  free(buffer.data);
  free(deck);
  xmlCleanupParser();
  return 0;
}
