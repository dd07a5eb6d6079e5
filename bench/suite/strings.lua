-- String building and splitting: implode, explode, comparison and
-- concatenation of short strings.
local function run()
  local total = 0
  for r = 0, 1999 do
    local arr = {}
    for i = 0, 499 do arr[i + 1] = "k" .. ((i * 7 + r) % 97) end
    local s = table.concat(arr, ",")
    local parts = {}
    local n = 0
    for w in string.gmatch(s, "[^,]+") do n = n + 1; parts[n] = w end
    total = total + #parts + #s
    for i = 1, #parts do
      if parts[i] == "k5" then total = total + 1 end
    end
    local line = ""
    for j = 0, 39 do line = line .. "ab" .. j end
    total = total + #line
  end
  return total
end

local t0 = os.clock()
local r = run()
local t1 = os.clock()
print("checksum " .. r)
print(string.format("seconds %.6f", t1 - t0))
