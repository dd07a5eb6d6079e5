-- Formatted output: numbers and strings through field widths,
-- justification and bases.
local function run()
  local total = 0
  for i = 0, 299999 do
    local s = string.format("%5d|%-8s|%x|%s", i, "n" .. (i % 13), i * 3, "abc")
    total = (total + #s + string.byte(s, 4)) & 0xffffff
  end
  return total
end

local t0 = os.clock()
local r = run()
local t1 = os.clock()
print("checksum " .. r)
print(string.format("seconds %.6f", t1 - t0))
