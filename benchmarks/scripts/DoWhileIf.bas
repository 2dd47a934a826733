' A DO WHILE loop of 10,000,000 passes with an IF in it.
DIM i AS INT64
DIM hits AS INT64
DO WHILE i < 10000000
    IF MOD(i, 3) = 0 THEN
        hits = hits + 1
    END IF
    i = i + 1
LOOP
PRINT hits
