' The standard library. Every top-level script includes it before its first
' statement, and its public names are visible there by their plain names.

' The built-in number, text and general functions.
PUBLIC USE INTERNAL "StdLib"

' The limits of the integer types.
PUBLIC CONST MaxByte AS INT64 = 255
PUBLIC CONST MaxWord AS INT64 = 65535
PUBLIC CONST MaxDword AS INT64 = 0xFFFFFFFF
PUBLIC CONST MaxInt64 AS INT64 = 0x7FFFFFFFFFFFFFFF
PUBLIC CONST MinInt64 AS INT64 = 0x8000000000000000

' The text of a tab, for PRINT and string building.
PUBLIC CONST Tab AS STRING = "	"
