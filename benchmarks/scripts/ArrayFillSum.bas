' A 1,000,000-element array filled, then summed.
DIM i AS INT64
DIM sum AS INT64
DIM a(1000000) AS INT64
FOR i = 0 TO 999999
    a(i) = i
NEXT
FOR i = 0 TO 999999
    sum = sum + a(i)
NEXT
PRINT sum
