' FOR sum: the integers 1 to 10,000,000 added up.
DIM i AS INT64
DIM sum AS INT64
FOR i = 1 TO 10000000
    sum = sum + i
NEXT
PRINT sum
