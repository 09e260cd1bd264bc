global {
  output = "json" // c
}
/* block */
args "x" {
  list = [1, 2.5, true, "s\u00e9"]
  t = { a = 1 }
}
# end
