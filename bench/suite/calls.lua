-- Call-heavy recursion: doubly recursive fib and tak.
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

local function tak(x, y, z)
  if y >= x then return z end
  return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
end

local t0 = os.clock()
local r = fib(30) + tak(24, 16, 8)
local t1 = os.clock()
print("checksum " .. r)
print(string.format("seconds %.6f", t1 - t0))
