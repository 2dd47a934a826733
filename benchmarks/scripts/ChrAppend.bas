' 200,000 letters appended to a text, each made by Chr.
DIM i AS INT64
DIM s AS STRING
FOR i = 1 TO 200000
    s = s + Chr(65 + (i AND 15))
NEXT
PRINT Len(s)
