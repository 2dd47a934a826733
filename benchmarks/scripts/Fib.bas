' Recursive Fibonacci of 27.
FUNCTION Fib(n AS INT64) AS INT64
    IF n < 2 THEN
        Result = n
    ELSE
        Result = Fib(n - 1) + Fib(n - 2)
    END IF
END FUNCTION
PRINT Fib(27)
