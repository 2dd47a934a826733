' Square roots and sines of 1,000,000 numbers added up.
DIM i AS INT64
DIM x AS DOUBLE
FOR i = 1 TO 1000000
    x = x + Sqrt(i) + Sin(i)
NEXT
PRINT x
