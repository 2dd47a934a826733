' 200,000 appends of one character to a string.
DIM i AS INT64
DIM s AS STRING
FOR i = 1 TO 200000
    s = s + "x"
NEXT
PRINT Len(s)
