// Text converters between UTF-16 (SQLWCHAR units), UTF-8 and the ANSI code page (Windows-1252).
//
// A surrogate pair is one character: one 4-byte UTF-8 sequence. Bad UTF-8 (one U+FFFD per
// maximal invalid subsequence) and lone surrogates become U+FFFD. Every count that sizes a wide
// buffer is in UTF-16 units, and no cut splits a pair. The piecewise forms (wide_to_utf8_n,
// utf8_to_wide_n) stop before a character that the count cuts and report what they consumed,
// so that the rest can follow in the next piece; every other form takes its input as whole.
// Lengths of UTIL_NTS (-3) mean NUL-terminated. Copies come from malloc/calloc and are freed
// by the caller; a null input gives a null result.
#pragma once

#include <sqltypes.h>

#include <cstdint>

#include "util/str_util.h"

// Units before the zero unit; 0 for null.
int64_t wide_length(const SQLWCHAR *text);

// UTF-16 to UTF-8.
int64_t utf8_length_of_wide(const SQLWCHAR *text, int64_t count);
// Bytes written up to the zero unit or before a character past limit; no terminator.
int64_t wide_to_utf8(const SQLWCHAR *text, char *buf, int64_t limit);
// Piecewise: at most count units (zero units become zero bytes); no terminator.
int64_t wide_to_utf8_n(const SQLWCHAR *text, char *buf, int64_t count, int64_t limit, int64_t *consumed);
char *wide_to_utf8_dup(const SQLWCHAR *text);
char *wide_to_utf8_dup_n(const SQLWCHAR *text, int64_t count);
// 0 when text and terminator fit; else the whole characters that fit size - 1 bytes, terminated,
// and -1. -1 without writing for a null argument or a size of 0. *written excludes the terminator.
int wide_to_utf8_buf(const SQLWCHAR *text, char *buf, int64_t size, int64_t *written);

// UTF-8 to UTF-16.
// UTF-16 units the text decodes to, up to its NUL or over count bytes.
int64_t utf8_char_count(const char *text, int64_t count);
// Units written up to the NUL or the unit limit; no terminator.
int64_t utf8_to_wide(const char *text, SQLWCHAR *buf, int64_t limit);
// Piecewise: decodes within count bytes (a NUL byte becomes a zero unit); no terminator.
int64_t utf8_to_wide_n(const char *text, SQLWCHAR *buf, int64_t count, int64_t limit, int64_t *consumed);
SQLWCHAR *utf8_to_wide_dup(const char *text);
SQLWCHAR *utf8_to_wide_dup_n(const char *text, int64_t count);
// size in units. 0 when text and terminator fit; else what fits size - 1 units, terminated, -1.
int utf8_to_wide_buf(const char *text, SQLWCHAR *buf, int64_t size, int64_t *written);
// size in bytes; *count receives the text's full length in units (also for a null buffer,
// which returns 0). 0 when it fits with its terminator; else cut and terminated, -1; -1 for a
// null text or a size below 2.
int utf8_to_wide_bytes(const char *text, SQLWCHAR *buf, int64_t size, int64_t *count);
// At most size - 1 units and a terminator (nothing for size 0); returns buf.
SQLWCHAR *utf8_to_wide_into(SQLWCHAR *buf, const char *text, int64_t size);
// The whole text and a terminator; the caller guarantees the room. Returns buf.
SQLWCHAR *utf8_to_wide_copy(SQLWCHAR *buf, const char *text);

// ANSI code page (Windows-1252, one byte per character; unmappable characters become '?').
SQLWCHAR *ansi_to_wide_dup(const char *text, int64_t count);
// size in bytes; *length receives twice the text's length. Null buffer: 0. 0 when it fits with
// its terminator; else size / 2 - 1 characters and a terminator, -1.
int ansi_to_wide_buf(const char *text, SQLWCHAR *buf, int64_t size, int64_t *length);
SQLWCHAR *ansi_to_wide_copy(SQLWCHAR *buf, const char *text);
// Terminated when it fits; otherwise the first size characters without terminator.
SQLWCHAR *ansi_to_wide_into(SQLWCHAR *buf, const char *text, int64_t size);
char *wide_to_ansi_dup(const SQLWCHAR *text);
char *wide_to_ansi_dup_n(const SQLWCHAR *text, int64_t count);
// Terminated when it fits; otherwise the first size characters without terminator.
char *wide_to_ansi_into(char *buf, const SQLWCHAR *text, int64_t size);
// size in units. 0 and the length when text and terminator fit; else size - 1 units (fewer
// rather than half a pair), terminated, the copied length and -1; -1 for null or size 0.
int wide_copy_buf(const SQLWCHAR *text, SQLWCHAR *buf, int64_t size, int64_t *length);
// As wide_copy_buf, but *length is always the full length, and a null buffer returns 0.
int wide_copy_buf_len(const SQLWCHAR *text, SQLWCHAR *buf, int64_t size, int64_t *length);
// The ANSI text as UTF-8, whole characters within size - 1 bytes, terminated; returns buf.
char *ansi_to_utf8_buf(char *buf, const char *text, int64_t size);

// One Windows-1252 byte as a code point and back ('?' when unmappable).
uint32_t ansi_byte_to_unicode(unsigned char byte);
unsigned char unicode_to_ansi_byte(uint32_t code_point);
