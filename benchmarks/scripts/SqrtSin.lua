-- Square roots and sines of 1,000,000 numbers added up.
local x = 0.0
for i = 1, 1000000 do
    x = x + math.sqrt(i) + math.sin(i)
end
print(x)
