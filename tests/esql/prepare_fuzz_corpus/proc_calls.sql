create procedure p4(a int) returning int;
  define x, y int;
  call fz_one(a) returning x;
  execute procedure fz_one(a, 'yy') into y;
  let x = fz_one(x) + fz_one(y);
  foreach execute procedure fz_gen(3) into x, y return x with resume; end foreach
  for x in (1, 5 to 9 step 2, 20) return x with resume; end for
end procedure
document 'a', 'b' with listing in '/tmp/none'