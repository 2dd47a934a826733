' 100,000 numbers appended to a text, each a call's result followed by a comma.
DIM i AS INT64
DIM s AS STRING
FOR i = 1 TO 100000
    s = s + Str(i) + Chr(44)
NEXT
PRINT Len(s)
