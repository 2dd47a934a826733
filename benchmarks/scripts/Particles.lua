-- 1,000 particles, each a record of position and velocity, moved 1,000 times
-- by a function that updates one record and bounces it off the walls.
local particles = {}
local bounces = 0
for i = 0, 999 do
    particles[i] = {x = i & 63, y = (i * 7) & 63, vx = (i & 7) - 3.5, vy = (i & 3) - 1.75}
end
local function move(p)
    p.x = p.x + p.vx
    p.y = p.y + p.vy
    if p.x < 0 or p.x > 100 then
        p.vx = -p.vx
        bounces = bounces + 1
    end
    if p.y < 0 or p.y > 100 then
        p.vy = -p.vy
        bounces = bounces + 1
    end
end
for t = 1, 1000 do
    for i = 0, 999 do
        move(particles[i])
    end
end
print(bounces)
