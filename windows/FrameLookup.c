/* The unwinder's search for a frame's unwind information, in place of the
 * runtime's own (libgcc_eh's unwind-dw2-fde.o, about 10.7 KB with its
 * tables of sorted entries, its locks and its support for many registered
 * objects and encodings).
 *
 * A statically linked program has one .eh_frame section, which the start-up
 * code (crtbegin) registers through __register_frame_info. When an exception
 * is thrown the unwinder asks, once a frame, for the entry (FDE) that covers
 * a code address; this walks the section's entries in order and answers the
 * first whose range holds it. The section ends with the zero length that
 * crtend puts there. A throw walks a few dozen frames and the stub has about
 * a thousand entries, so the walk costs well under a millisecond a throw,
 * and the stub throws only to end an attempt.
 *
 * The entries' addresses are coded as the compiler writes them for this
 * target (pc-relative or absolute, 2, 4 or 8 bytes, or LEB128); an entry in
 * any other coding is never answered, so the unwinder reports the frame as
 * unknown and the runtime ends the process, as it does for a frame without
 * unwind information. Linked as an object of the program, so the linker
 * takes these definitions and never reaches unwind-dw2-fde.o (a second
 * definition of any of them would fail the link).
 *
 * Nothing here throws or is crossed by a throw: it is compiled without
 * unwind information of its own. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* The bases the unwinder reads relative codings against (libgcc's layout). */
struct dwarf_eh_bases {
  void* tbase;
  void* dbase;
  void* func;
};

struct object; /* crtbegin's storage for the runtime's bookkeeping; unused */

enum {
  kMaxSections = 4, /* the program's own; a second is never registered */
  kOmit = 0xff,
  kAbsolute = 0x00,
  kPcRelative = 0x10,
  kAligned = 0x50,
};

static const unsigned char* g_sections[kMaxSections];

void __register_frame_info(const void* begin, struct object* ob);
void* __deregister_frame_info(const void* begin);
const void* _Unwind_Find_FDE(void* pc, struct dwarf_eh_bases* bases);

void __register_frame_info(const void* begin, struct object* ob) {
  (void)ob;
  if (begin == NULL) return;
  for (int i = 0; i < kMaxSections; ++i) {
    if (g_sections[i] == NULL) {
      g_sections[i] = (const unsigned char*)begin;
      return;
    }
  }
}

void* __deregister_frame_info(const void* begin) {
  for (int i = 0; i < kMaxSections; ++i)
    if (g_sections[i] == begin) g_sections[i] = NULL;
  return NULL;
}

static uint32_t Read32(const unsigned char* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

static uintptr_t ReadUleb(const unsigned char** p) {
  uintptr_t v = 0;
  unsigned shift = 0;
  unsigned char b;
  do {
    b = *(*p)++;
    if (shift < 8 * sizeof v) v |= (uintptr_t)(b & 0x7f) << shift;
    shift += 7;
  } while (b & 0x80);
  return v;
}

static intptr_t ReadSleb(const unsigned char** p) {
  uintptr_t v = 0;
  unsigned shift = 0;
  unsigned char b;
  do {
    b = *(*p)++;
    if (shift < 8 * sizeof v) v |= (uintptr_t)(b & 0x7f) << shift;
    shift += 7;
  } while (b & 0x80);
  if (shift < 8 * sizeof v && (b & 0x40)) v |= ~(uintptr_t)0 << shift;
  return (intptr_t)v;
}

/* One coded value; *ok is cleared for a coding this target does not use. */
static uintptr_t ReadCoded(unsigned char coding, const unsigned char** p, int* ok) {
  const unsigned char* at = *p;
  uintptr_t v;
  uint16_t v16;
  switch (coding & 0x0f) {
    case 0x00: /* absolute pointer */
    case 0x03: /* unsigned 4 bytes */
    case 0x0b: /* signed 4 bytes */
      v = Read32(at);
      *p += 4;
      break;
    case 0x02:
      memcpy(&v16, at, 2);
      v = v16;
      *p += 2;
      break;
    case 0x0a:
      memcpy(&v16, at, 2);
      v = (uintptr_t)(intptr_t)(int16_t)v16;
      *p += 2;
      break;
    case 0x04: /* 8 bytes: the low half is the address on this target */
    case 0x0c:
      v = Read32(at);
      *p += 8;
      break;
    case 0x01:
      v = ReadUleb(p);
      break;
    case 0x09:
      v = (uintptr_t)ReadSleb(p);
      break;
    default:
      *ok = 0;
      return 0;
  }
  switch (coding & 0x70) {
    case kAbsolute:
      break;
    case kPcRelative:
      v += (uintptr_t)at;
      break;
    default:
      *ok = 0;
      return 0;
  }
  return v;
}

/* Steps over a coded value without reading through it (the personality
 * routine's address may be indirect). */
static int SkipCoded(unsigned char coding, const unsigned char** p) {
  if ((coding & 0x70) == kAligned) {
    *p = (const unsigned char*)(((uintptr_t)*p + sizeof(void*) - 1) & ~(uintptr_t)(sizeof(void*) - 1));
    *p += sizeof(void*);
    return 1;
  }
  int ok = 1;
  ReadCoded((unsigned char)(coding & 0x0f), p, &ok);
  return ok;
}

/* The coding of the addresses in the entries that belong to a CIE, from its
 * augmentation ("zR", "zPLR", ...); 0 if the CIE cannot be read. */
static int EntryCoding(const unsigned char* cie, unsigned char* coding) {
  const unsigned char* p = cie + 8; /* past the length and the CIE id */
  const unsigned char version = *p++;
  const char* augmentation = (const char*)p;
  p += strlen(augmentation) + 1;
  if (version >= 4) p += 2; /* address and segment selector sizes */
  ReadUleb(&p);             /* code alignment */
  ReadSleb(&p);             /* data alignment */
  if (version == 1)
    ++p; /* return address register */
  else
    ReadUleb(&p);
  *coding = kAbsolute;
  if (augmentation[0] != 'z') return augmentation[0] == '\0';
  ReadUleb(&p); /* length of the augmentation data */
  for (const char* a = augmentation + 1; *a; ++a) {
    if (*a == 'R') {
      *coding = *p++;
    } else if (*a == 'L') {
      ++p;
    } else if (*a == 'P') {
      const unsigned char personality = *p++;
      if (!SkipCoded(personality, &p)) return 0;
    } else if (*a != 'S' && *a != 'B') {
      break; /* an augmentation after which the data cannot be followed */
    }
  }
  return 1;
}

const void* _Unwind_Find_FDE(void* pc, struct dwarf_eh_bases* bases) {
  const uintptr_t address = (uintptr_t)pc;
  for (int i = 0; i < kMaxSections; ++i) {
    const unsigned char* entry = g_sections[i];
    if (entry == NULL) continue;
    const unsigned char* lastCie = NULL;
    unsigned char coding = kOmit;
    int cieReadable = 0;
    for (;;) {
      const uint32_t length = Read32(entry);
      if (length == 0 || length == 0xffffffffu) break; /* the end, or 64-bit lengths (not on this target) */
      const uint32_t cieOffset = Read32(entry + 4);
      if (cieOffset != 0) { /* an FDE: the offset leads back to its CIE */
        const unsigned char* cie = entry + 4 - cieOffset;
        if (cie != lastCie) {
          lastCie = cie;
          cieReadable = EntryCoding(cie, &coding);
        }
        if (cieReadable && coding != kOmit) {
          const unsigned char* p = entry + 8;
          int ok = 1;
          const uintptr_t begin = ReadCoded(coding, &p, &ok);
          const uintptr_t range = ReadCoded((unsigned char)(coding & 0x0f), &p, &ok);
          /* A begin of zero is the entry of a function the linker dropped. */
          if (ok && begin != 0 && address - begin < range) {
            bases->tbase = NULL;
            bases->dbase = NULL;
            bases->func = (void*)begin;
            return entry;
          }
        }
      }
      entry += 4 + length;
    }
  }
  return NULL;
}
