' A machine whose Init fails on its third line.
PUBLIC DIM Ready AS BOOLEAN
DIM Ready AS BYTE
