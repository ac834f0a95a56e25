// Reading descriptor fields: the core behind SQLGetDescField, SQLGetDescRec and their wide
// twins, which SQLColAttribute and SQLCopyDesc read through as well.
//
// A statement's implicit descriptors are views, not stores: the ARD and APD answer from the
// live column and parameter bindings, the IRD from the result's column descriptions and
// extended attributes, the IPD from the parameter descriptions, each falling back to its own
// records where there is nothing live. Only a descriptor the application allocated answers
// from its records alone.
#pragma once

#include <sql.h>

#include <cstdint>

namespace ifx::odbc {

struct DescRecord;

// One header field (the record number is not looked at) or one field of record `record`.
// Numbers are written in their field's width (16 or 32 bits, SQLLEN or SQLULEN) and pointers
// whole, into a buffer of at least a pointer's size (negative length markers pass); texts
// narrow for width mark 'A' (as kept: UTF-8 when they came through a wide call) or as UTF-16
// for 'W', cut to fit with their terminator. A null value pointer receives nothing. *length
// (when given) gets the value's size in bytes, for a text its full length. SQL_NO_DATA for a
// record beyond the count (nothing written), SQL_SUCCESS_WITH_INFO (01004) for a cut text,
// SQL_ERROR with the code on the descriptor.
SQLRETURN DescGetField(DescRecord *desc, int16_t record, int16_t field, SQLPOINTER value, int32_t buffer_length,
                       int32_t *length, int width_mark);

// The header fields: array size, array status pointer, bind offset pointer, bind type,
// rows-processed pointer, count and allocation type.
bool DescIsHeaderField(int16_t field);

// The fields whose values are texts: the names, labels, type names and literal quotes.
bool DescIsTextField(int16_t field);

// A text into a caller's buffer of `size` bytes, narrow or (width mark 'W') as UTF-16, cut to
// what fits with its terminator (never inside a character for UTF-16). *full gets the text's
// whole length in bytes; null text is empty. True when it was cut; an empty text never is.
bool CopyTextOut(const char *text, SQLPOINTER buffer, int64_t size, int width_mark, int64_t *full);

}  // namespace ifx::odbc
