-- Mapping insert, lookup and delete with int keys and with string keys.
local function count(t)
  local c = 0
  for _ in pairs(t) do c = c + 1 end
  return c
end

local function run()
  local n, s = 20000, 0
  for r = 0, 9 do
    local m = {}
    for i = 0, n - 1 do m[i * 3] = i end
    for i = 0, n * 3 - 1 do s = (s + (m[i] or 0)) & 0xffffff end
    for i = 0, n - 1, 2 do m[i * 3] = nil end
    s = s + count(m)
    for i = 0, n * 3 - 1, 3 do s = (s + (m[i] or 0)) & 0xffffff end
    local ms = {}
    for i = 0, n - 1 do ms["k" .. i] = i end
    for i = 0, n - 1 do s = (s + (ms["k" .. (i * 7 % n)] or 0)) & 0xffffff end
    for i = 0, n - 1, 3 do ms["k" .. i] = nil end
    s = s + count(ms)
  end
  return s
end

local t0 = os.clock()
local r = run()
local t1 = os.clock()
print("checksum " .. r)
print(string.format("seconds %.6f", t1 - t0))
