' A line of 2,000 words scanned 20 times, character by character: each letter
' taken with Mid, upper-cased and summed by its code; at each blank the word
' before it is cut out with Mid and its first and last letters compared with
' Left and Right.
DIM text AS STRING
DIM i AS INT64
FOR i = 1 TO 2000
    text = text + Chr(97 + (i AND 7)) + "ord" + Chr(97 + (i AND 3)) + " "
NEXT
DIM n AS INT64 = Len(text)
DIM pass AS INT64
DIM start AS INT64
DIM sum AS INT64
DIM same AS INT64
DIM c AS STRING
DIM w AS STRING
FOR pass = 1 TO 20
    start = 1
    FOR i = 1 TO n
        c = Mid(text, i, 1)
        IF c = " " THEN
            w = Mid(text, start, i - start)
            IF Left(w, 1) = Right(w, 1) THEN same = same + 1
            start = i + 1
        ELSE
            sum = sum + Asc(UCase(c))
        END IF
    NEXT
NEXT
PRINT sum, same
