' 1,000 particles, each a record of position and velocity kept in arrays,
' moved 1,000 times by a routine that updates one record and bounces it off
' the walls.
DIM px(1000) AS DOUBLE
DIM py(1000) AS DOUBLE
DIM vx(1000) AS DOUBLE
DIM vy(1000) AS DOUBLE
DIM bounces AS INT64
PROCEDURE Move(i AS INT64)
    px(i) = px(i) + vx(i)
    py(i) = py(i) + vy(i)
    IF px(i) < 0 OR px(i) > 100 THEN
        vx(i) = -vx(i)
        bounces = bounces + 1
    END IF
    IF py(i) < 0 OR py(i) > 100 THEN
        vy(i) = -vy(i)
        bounces = bounces + 1
    END IF
END PROCEDURE
DIM i AS INT64
DIM t AS INT64
FOR i = 0 TO 999
    px(i) = i AND 63
    py(i) = (i * 7) AND 63
    vx(i) = (i AND 7) - 3.5
    vy(i) = (i AND 3) - 1.75
NEXT
FOR t = 1 TO 1000
    FOR i = 0 TO 999
        Move(i)
    NEXT
NEXT
PRINT bounces
